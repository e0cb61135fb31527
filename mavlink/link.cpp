// The MAVLink port with -m: datagrams in, frames found and checked, the ground station
// tracked by who sent the latest valid frame, and frames out, never waiting for the socket.
#include "mavlink/link.h"

#include <arpa/inet.h>
#include <cstring>

#include "programs/state.h"
#include "log/log.h"
#include "mavlink/commands.h"
#include "mavlink/framing.h"
#include "mavlink/key_file.h"
#include "mavlink/mavlink.h"
#include "mavlink/signing.h"
#include "mavlink/telemetry.h"

static constexpr size_t datagram_max = 1504;  // the rest of a longer datagram is lost
static constexpr uint32_t gcs_timeout_ms = 5000;

void mavlink_start(program_state& s) {
    s.mavlink.enabled = s.frame.mavlink_link;
    if (s.mavlink.enabled) load_signing_key(s);
}

static bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

static void log_gcs(program_state& s, int present) {
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &s.mavlink.gcs_addr.sin_addr, address, sizeof address);
    log_format(s.log, "MGCS,%d,%s:%u", present, address, ntohs(s.mavlink.gcs_addr.sin_port));
}

void gcs_heard(program_state& s, const sockaddr_in& from, bool trusted) {
    mavlink_state& m = s.mavlink;
    if (!trusted && m.gcs_present && m.gcs_trusted) return;
    m.gcs_trusted = trusted;
    bool changed = !m.gcs_present || !same_peer(m.gcs_addr, from);
    m.gcs_addr = from;
    m.gcs_last_ms = s.frame.now_ms;
    if (!changed) return;
    m.gcs_present = true;
    log_gcs(s, 1);
    telemetry_restart(m, s.frame.now_ms);
}

void gcs_presence_step(program_state& s) {
    mavlink_state& m = s.mavlink;
    if (m.gcs_present && s.frame.now_ms - m.gcs_last_ms >= gcs_timeout_ms) {
        m.gcs_present = false;
        log_gcs(s, 0);
    }
}

void link_send(program_state& s, message_id id, std::span<const uint8_t> payload, const sockaddr_in& to) {
    mavlink_state& m = s.mavlink;
    bool sign = m.key_state == key_status::loaded;
    size_t n = frame_build(m.out, message(id), payload, m.sequence++, sign);
    if (n == 0) return;
    auto frame = std::span(m.out).first(n);
    if (sign) frame_sign(frame, m.key, 0, own_timestamp_next(m, s.frame.now_ms));
    // The socket does not block: a full send buffer drops the frame.
    if (s.os->send_to(s.net.mavlink_socket.fd, frame.data(), n, &to) != static_cast<ssize_t>(n))
        m.dropped_sends++;
}

// Every frame that passes its checksum names the ground station, but with a key one that
// fails the signature checks cannot take over from a station whose frames pass them. A
// station that starts unsigned (or in MAVLink 1) still hears the vehicle and can switch.
static void take_frame(program_state& s, const received_frame& frame, const sockaddr_in& from) {
    signature_verdict verdict = signature_check(s.mavlink, frame, s.frame.now_ms);
    gcs_heard(s, from, verdict == signature_verdict::good || verdict == signature_verdict::no_key);
    auto id = static_cast<message_id>(frame.message->id);
    if (id == message_id::command_long || id == message_id::command_int)
        take_command(s, frame, verdict, from);
}

void mavlink_receive(program_state& s) {
    std::array<uint8_t, datagram_max> datagram;
    sockaddr_in from{};
    ssize_t n = s.os->receive_from(s.net.mavlink_socket.fd, datagram.data(), datagram.size(), &from);
    if (n <= 0) return;
    log_format(s.log, "MAVI,%d", static_cast<int>(n));
    if (!s.mavlink.enabled) return;
    auto bytes = std::span<const uint8_t>(datagram.data(), static_cast<size_t>(n));
    received_frame frame;
    for (size_t at = next_frame(bytes, 0, frame); at != 0; at = next_frame(bytes, at, frame))
        take_frame(s, frame, from);
}

void mavlink_step(program_state& s) {
    if (!s.mavlink.enabled) return;
    gcs_presence_step(s);
    watch_events(s);
    if (s.mavlink.gcs_present) send_due_telemetry(s);
}
