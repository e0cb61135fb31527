// The MAVLink port with -m: datagrams in, the ground station tracked by who sent the
// latest valid frame, and frames out, never waiting for the socket.
#include "mavlink/link.h"

#include <arpa/inet.h>
#include <cstring>

#include "log/log.h"
#include "mavlink/framing.h"
#include "mavlink/key_file.h"
#include "mavlink/mavlink.h"
#include "mavlink/signing.h"
#include "mavlink/telemetry.h"

// Keeps one ground station as the peer and moves datagrams between it and the rest of the link.
// gcs_heard records who sent a valid frame, and link_pass drops a silent station, queues the texts
// about changes and then sends what is due. Presence is settled first because texts are queued
// only for a present station. Everything sent goes through link_send, which builds each frame in
// the shared buffer m.out, so a frame lasts only until the next send.
static constexpr uint32_t gcs_timeout_ms = 5000;

void link_start(mavlink_state& m, bool link_option, os_api& os, log_state& log) {
    m.enabled = link_option;
    if (m.enabled) load_signing_key(m, os, log);
}

static bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

static void log_gcs(const mavlink_state& m, log_state& log, int present) {
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &m.gcs_addr.sin_addr, address, sizeof address);
    log_format(log, "MGCS,%d,%s:%u", present, address, ntohs(m.gcs_addr.sin_port));
}

void gcs_heard(mavlink_state& m, const link_port& port, const sockaddr_in& from, bool trusted) {
    // A signing station holds its place until it times out. Its own unsigned frames return here
    // too and do not renew its time.
    if (!trusted && m.gcs_present && m.gcs_trusted) return;
    m.gcs_trusted = trusted;
    // A new port on the same address counts as a new station, which is logged and has its
    // telemetry restarted; further frames from the same peer only renew the time.
    bool changed = !m.gcs_present || !same_peer(m.gcs_addr, from);
    m.gcs_addr = from;
    m.gcs_last_ms = port.now_ms;
    if (!changed) return;
    m.gcs_present = true;
    log_gcs(m, port.log, 1);
    telemetry_restart(m, port.now_ms);
}

void gcs_presence_step(mavlink_state& m, const link_port& port) {
    if (m.gcs_present && port.now_ms - m.gcs_last_ms >= gcs_timeout_ms) {
        m.gcs_present = false;
        log_gcs(m, port.log, 0);
    }
}

void link_send(mavlink_state& m, const link_port& port, message_id id, std::span<const uint8_t> payload,
               const sockaddr_in& to) {
    bool sign = m.key_state == key_status::loaded;
    // The sequence number is used up even if the frame is then dropped, so the receiver can see
    // the loss as a gap.
    size_t n = frame_build(m.out, message(id), payload, m.sequence++, sign);
    if (n == 0) return;
    auto frame = std::span(m.out).first(n);
    if (sign) frame_sign(frame, m.key, 0, own_timestamp_next(m, port.now_ms));
    // The socket does not block: a full send buffer drops the frame.
    if (port.os.send_to(port.fd, frame.data(), n, &to) != static_cast<ssize_t>(n)) m.dropped_sends++;
}

bool link_read(mavlink_state& m, const link_port& port, link_datagram& d) {
    d.from = {};
    ssize_t n = port.os.receive_from(port.fd, d.buffer.data(), d.buffer.size(), &d.from);
    // Covers an empty datagram as well as a failed read, so a caller looping until false stops at
    // either.
    if (n <= 0) return false;
    d.length = static_cast<size_t>(n);
    log_format(port.log, "MAVI,%d", static_cast<int>(n));
    return m.enabled;
}

void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
               const limits_state& limits) {
    if (!m.enabled) return;
    gcs_presence_step(m, port);
    watch_events(m, vehicle, rc, limits);
    if (m.gcs_present) send_due_telemetry(m, port, vehicle, rc);
}
