// The ground station tracked by who sent the latest valid frame, each change logged (MGCS).
#include "mavlink/presence.h"

#include <arpa/inet.h>

#include "log/log.h"
#include "log/log_flood.h"

static constexpr uint32_t gcs_timeout_ms = 5000;

// The port counts too, so a station that reopens its socket on another port is a new one.
static bool same_peer(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

static void log_gcs(const mavlink_state& m, log_state& log, int present) {
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &m.gcs_addr.sin_addr, address, sizeof address);
    log_flood(log, flood_kind::mavlink_station, "MGCS,%d,%s:%u", present, address, ntohs(m.gcs_addr.sin_port));
}

bool gcs_heard(mavlink_state& m, const link_port& port, const sockaddr_in& from, bool trusted) {
    // Returns before the time is touched, so unsigned frames cannot keep a silent signing station
    // present. After its timeout they are accepted.
    if (!trusted && m.gcs_present && m.gcs_trusted) return false;
    m.gcs_trusted = trusted;
    // A station that returns after a timeout counts as changed, even from the same address.
    bool changed = !m.gcs_present || !same_peer(m.gcs_addr, from);
    m.gcs_addr = from;
    m.gcs_last_ms = port.now_ms;
    if (!changed) return false;
    m.gcs_present = true;
    log_gcs(m, port.log, 1);
    return true;
}

void gcs_presence_step(mavlink_state& m, const link_port& port) {
    // The unsigned difference stays right when the millisecond clock wraps.
    if (m.gcs_present && port.now_ms - m.gcs_last_ms >= gcs_timeout_ms) {
        m.gcs_present = false;
        log_gcs(m, port.log, 0);
    }
}
