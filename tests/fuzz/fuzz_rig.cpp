// The fuzz targets' shared rig: wiring, the step language and the loop passes (the
// invariants are in invariants.cpp).
#include "tests/fuzz/fuzz_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "at/at_state.h"
#include "at/config_queue.h"
#include "at/startup_config.h"
#include "base/clock.h"
#include "base/fdset.h"
#include "log/log.h"
#include "programs/loop.h"
#include "programs/program_variant.h"
#include "programs/state.h"
#include "programs/stop_request.h"
#include "tests/fake/navdata_builder.h"

namespace {

// Stands for the flight firmware: the rig's firmware ports use it, and so does the sender of the
// navdata the rig counts as the firmware's.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// One fixed sender for all client traffic, so datagrams from different steps come from the same
// peer.
sockaddr_in wifi_client() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "192.168.1.2", &a.sin_addr);
    a.sin_port = htons(40123);
    return a;
}

// One state record for every input: it is large, and state_reset clears it anyway.
program_state& shared_state() {
    // Allocated on first use and never deleted. Two rigs alive at once would share this record, so
    // a target builds one rig per input.
    static program_state* s = new program_state;
    return *s;
}

// Escapes control and high bytes, so a CR in a command shows as \x0d instead of returning the
// cursor. The unsigned loop variable keeps byte 0xe9 at two hex digits rather than a sign-extended
// value.
std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

bool fault_fix_checks() {
    // The environment is read once, on the first call. Unset takes the default, "0" turns the
    // checks off, and other values, even an empty one, turn them on.
    static const bool on = [] {
        const char* v = std::getenv("FUZZ_FAULT_FIX_CHECKS");
        return v == nullptr ? fault_fix_checks_default : std::strcmp(v, "0") != 0;
    }();
    return on;
}

void fuzz_fail(const char* what, const std::string& detail) {
    fprintf(stderr, "\n*** invariant broken: %s\n*** %s\n", what, printable(detail).c_str());
    std::abort();
}

// Takes at least the op byte per call, so a run over finite input ends. For example 23 03 00 61 62
// 63 gives action index 3 (modulo the table size), a wait of 50 ms and the bytes "abc". The
// returned bytes are a view into the input, which must outlive the step.
bool step_reader::next(std::span<const fuzz_action> actions, fuzz_step& out) {
    if (at >= data.size()) return false;
    uint8_t op = data[at++];
    size_t length = 0;
    if (at < data.size()) length = data[at++];
    if (at < data.size()) length |= static_cast<size_t>(data[at++]) << 8;
    length = std::min(length, data.size() - at);
    // The table must not be empty. An action listed twice gets a larger share of the ops, and
    // entries past the sixteenth could not be reached.
    out.action = actions[(op & 0x0f) % actions.size()];
    out.wait_ms = (op >> 4) * 25u;
    out.bytes = std::string_view(reinterpret_cast<const char*>(data.data() + at), length);
    at += length;
    return true;
}

fuzz_rig::fuzz_rig() : s(shared_state()) {
    os.next_fd = 20;  // what the program opens itself lies above the fixed descriptors
    state_reset(s, os);
    // Must follow state_reset, which clears the record; advance() measures now_ms from this start
    // time.
    os.clock_monotonic(&s.frame.start_time);
    s.log.log_fd = os.open_file("/data/video/P0.txt", O_WRONLY | O_CREAT, 0664);
    s.frame.fw2 = 1;
    // Registration matters beyond the number returned: serve() ignores a descriptor that is not in
    // the read set.
    s.frame.tty_fd = fd_register(s.frame.fds, tty);
    s.net.at_socket.fd = fd_register(s.frame.fds, at_fd);
    s.net.navdata_socket.fd = fd_register(s.frame.fds, navdata_fd);
    s.net.navdata_request_socket.fd = fd_register(s.frame.fds, request_fd);
    s.net.control_listener.fd = fd_register(s.frame.fds, listener_fd);
    s.net.firmware_at_port = loopback(5556);
    s.net.firmware_navdata_port = loopback(5554);
    s.net.firmware_control_port = loopback(5559);
    loop_prepare(s);
    check();
}

void fuzz_rig::run(std::span<const uint8_t> input, std::span<const fuzz_action> actions) {
    step_reader reader{input};
    fuzz_step step;
    while (reader.next(actions, step)) {
        advance(step.wait_ms);
        // Raised ahead of loop_stop_step so that this same pass sees it. An empty step sends 15,
        // and a first byte of 0x61, being odd, sends 2.
        if (step.action == fuzz_action::stop_request)
            os.signal_stop(!step.bytes.empty() && (step.bytes[0] & 1) ? 2 : 15);
        if (loop_stop_step(s)) break;  // the run ends here, as the program's does
        check();
        // Cleared before the bridge's line, because that line counts as served too. The timed-out
        // pass below therefore runs only when neither the bridge nor the step reached a watched
        // descriptor.
        served = false;
        if (bridge_talks) terminal("\r\n");  // a sign of life without a line
        perform(step);
        if (!served) {  // the wait timed out: the loop serves nothing in this pass
            loop_serve_ready(s, fd_bits{}, 0);
            check();
        }
        pass();
    }
    if (std::getenv("FUZZ_SHOW_LOG") != nullptr) fputs(os.files["/data/video/P0.txt"].c_str(), stderr);
}

void fuzz_rig::advance(uint32_t ms) {
    os.advance_ms(ms);
    // The frame's time is a stored copy, so moving the fake clock alone would leave the loop's
    // steps working with the old time.
    s.frame.now_ms = clock_ms(*s.os, s.frame.start_time);
}

void fuzz_rig::serve(int fd) {
    // Covers connections that are not open (0 or below), which would also give a bad word index
    // below. On this early return, whatever the caller queued stays in the fake.
    if (fd <= 0 || !fd_bits_test(s.frame.fds.read_set, fd)) return;  // the wait watches only these
    fd_bits ready{};
    // Descriptor 7 is bit 7 of word 0; descriptor 35 would be bit 3 of word 1.
    ready.words[static_cast<size_t>(fd / 32)] |= 1u << (fd % 32);
    uint32_t count = s.navdata.navdata_count;
    served = true;
    loop_serve_ready(s, ready, 1);
    // Compared for inequality rather than growth, so a count that started again from a lower
    // number still registers as an accepted datagram.
    if (fd == navdata_fd && s.navdata.navdata_count != count) navdata_accepted++;
    check();
}

void fuzz_rig::pass() {
    // Only what the timed steps append is examined below; commands already queued while serving
    // are left out. The text has to be copied before loop_send_commands takes the buffer.
    int before = s.at.command_length;
    loop_timed_steps(s);
    // Commands are CR-separated and a value never holds a CR, so "\rAT*REF=" finds a REF command.
    std::string composed = "\r" + std::string(s.at.command_buffer.data() + before,
                                              static_cast<size_t>(s.at.command_length - before));
    bool piloted = composed.find("\rAT*REF=") != std::string::npos;
    // After a stop request on the sticks the piloting output only hovers.
    if (stop_hovering(s.frame.stop) && composed.find("PCMD") != std::string::npos) {
        // Finds the comma after the sequence number: in "AT*PCMD=12,0,0,0,0,0" it is the one
        // following 12. The comparison takes five or seven zeros, and the closing CR in each
        // pattern rejects additional values.
        size_t values = composed.find(',', composed.find("PCMD"));
        FUZZ_CHECK(composed.compare(values, 11, ",0,0,0,0,0\r") == 0 || composed.compare(values, 15, ",0,0,0,0,0,0,0\r") == 0,
                   "a stop request's hover is flag 0 with all values 0: " + composed);
    }
    if (piloted && fault_fix_checks()) {
        // Both counters start at 0, so an output before the first accepted datagram fails as well.
        // If an output went out at count 3, the next needs at least 4; several datagrams between
        // outputs are fine.
        FUZZ_CHECK(navdata_accepted != accepted_at_last_output,
                   "a piloting output without a newly accepted navdata datagram");
    }
    if (piloted) accepted_at_last_output = navdata_accepted;
    loop_send_commands(s);
    loop_sync_log(s);
    check();
}

void fuzz_rig::client(const std::string& datagram) {
    os.incoming[at_fd].push_back(datagram);
    os.incoming_from[at_fd].push_back(wifi_client());
    serve(at_fd);
}

void fuzz_rig::client_config(std::string_view key, std::string_view value) {
    // Each call uses two numbers: the first sends CONFIG 1 and CTRL 2, the next starts at 3. Key
    // and value go in unescaped, so a quote or CR among the fuzzer's bytes can break the command
    // or begin another.
    uint32_t first = client_sequence;
    client_sequence += 2;
    std::string d = "AT*CONFIG=" + std::to_string(first) + ",\"" + std::string(key) + "\",\"" +
                    std::string(value) + "\"\rAT*CTRL=" + std::to_string(first + 1) + ",5,0\r";
    client(d);
}

void fuzz_rig::navdata_request(const std::string& bytes) {
    os.incoming[request_fd].push_back(bytes);
    os.incoming_from[request_fd].push_back(wifi_client());
    serve(request_fd);
}

void fuzz_rig::terminal(const std::string& bytes) {
    // Set before serve(), which already runs check() on what the program did with the hang-up.
    if (bytes.empty()) terminal_hung_up = true;  // a read of 0 bytes: the bridge hung up
    os.incoming[tty].push_back(bytes);
    serve(s.frame.tty_fd);
}

void fuzz_rig::navdata(uint32_t state_word, std::string_view options) {
    navdata_builder b;
    // The options go in raw, so tags and sizes may be nonsense while header and checksum stay
    // valid. A new builder each time means the header's sequence number is 1 in each datagram.
    b.state(state_word).raw(std::string(options));
    os.incoming[navdata_fd].push_back(b.build());
    os.incoming_from[navdata_fd].push_back(loopback(5554));
    serve(navdata_fd);
}

void fuzz_rig::perform(const fuzz_step& step) {
    std::string bytes(step.bytes);
    switch (step.action) {
    case fuzz_action::pass_only:
    case fuzz_action::stop_request:  // taken after the wait, in run
        break;
    case fuzz_action::navdata_raw:
    case fuzz_action::navdata_from_wifi:
        os.incoming[navdata_fd].push_back(bytes);
        os.incoming_from[navdata_fd].push_back(step.action == fuzz_action::navdata_raw ? loopback(5554)
                                                                                       : wifi_client());
        serve(navdata_fd);
        break;
    case fuzz_action::navdata_built: {
        std::string word = bytes.substr(0, 4);
        // Pads a short step so that read32 has its four bytes; 01 02 alone becomes state word
        // 0x201.
        word.resize(4, '\0');
        navdata(read32(word, 0), bytes.size() > 4 ? std::string_view(bytes).substr(4) : std::string_view{});
        break;
    }
    case fuzz_action::navdata_request:
        navdata_request(bytes);
        break;
    case fuzz_action::client_at:
        client(bytes);
        break;
    case fuzz_action::client_config: {
        // Without a NUL the whole step is the key and the value is empty. Later NULs stay in the
        // value.
        size_t nul = bytes.find('\0');
        client_config(bytes.substr(0, nul), nul == std::string::npos ? "" : bytes.substr(nul + 1));
        break;
    }
    case fuzz_action::terminal_read:
        terminal(bytes);
        break;
    case fuzz_action::control_answer:
    case fuzz_action::control_reset: {
        int fd = s.control.firmware_control_connection.fd;
        // Left before the queue is touched, since indexing os.incoming would create an entry for a
        // connection that does not exist.
        if (fd <= 0) break;
        // An empty read is the end of the connection; no queued bytes reads as an error.
        if (step.action == fuzz_action::control_answer) os.incoming[fd].push_back(bytes);
        serve(fd);
        break;
    }
    case fuzz_action::client_control: {
        int fd = s.control.client_control_connection.fd;
        // An odd first byte sends the rest on the open connection, and a lone odd byte queues an
        // empty read. An even byte, an empty step or no connection goes to the listener instead.
        if (fd > 0 && !bytes.empty() && (bytes[0] & 1)) {
            os.incoming[fd].push_back(bytes.substr(1));
            serve(fd);
        } else {
            serve(listener_fd);
        }
        break;
    }
    case fuzz_action::custom_file: {
        static constexpr const char* kinds[] = {"application", "profile", "session"};
        static constexpr const char* folders[] = {"applis", "profiles", "sessions"};
        // The index picks from both tables, so their orders must match: first byte 4 gives 1,
        // "profile" and "profiles". The unsigned cast keeps it from going negative.
        size_t kind = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 3;
        std::string text = bytes.empty() ? "" : bytes.substr(1);
        // The file must exist before the selection below, which is served at once, and its name
        // must carry the same identifier.
        os.files[std::string("/data/custom.configs/") + folders[kind] + "/config.f0f0f0f0.ini"] = text;
        client_config(std::string("custom:") + kinds[kind] + "_id", "f0f0f0f0");
        break;
    }
    case fuzz_action::camera_list:
        // Two separate datagrams, each served and checked in turn, so the list has arrived before
        // the switch is turned on.
        client_config("control:flying_camera_mode", bytes);
        client_config("control:flying_camera_enable", "TRUE");
        break;
    case fuzz_action::requeue_startup:
        queue_startup_configuration(s.at, s.frame.fw2 != 0);
        break;
    }
}
