// The link's port: the socket, clock and log its functions work with, the view of the
// vehicle they report, and the datagrams in and out. Every other part of the link stands
// on it.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <span>

#include "autopilot/autopilot_state.h"
#include "base/os.h"
#include "bridge/bridge_state.h"
#include "geo/geo_state.h"
#include "gps/gps_state.h"
#include "limits/limits_state.h"
#include "log/log_state.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/messages.h"
#include "navdata/navdata_state.h"

// What the link's functions work with besides its own state: the MAVLink socket, the
// loop's clock (for stamps and signatures) and the log.
struct link_port {
    os_api& os;
    int fd;
    uint32_t now_ms;
    log_state& log;
};

// What the link tells the ground station of the vehicle, read from the subsystems that
// own it: navdata, the position source, the local frame and take-off point, the H
// command's home point, the RC bridge link and the safety limits.
struct vehicle_view {
    const navdata_state& nav;
    const gps_state& gps;
    const geo_state& geo;
    const autopilot_state& autopilot;
    const bridge_state& bridge;
    const limits_state& limits;
};

// Frames, signs (with a key) and sends one message; a send that would block is dropped.
void link_send(mavlink_state& m, const link_port& port, message_id id, std::span<const uint8_t> payload,
               const sockaddr_in& to);

inline constexpr size_t link_datagram_max = 1504;  // the rest of a longer datagram is lost

struct link_datagram {
    std::array<uint8_t, link_datagram_max> buffer;
    size_t length;
    sockaddr_in from;
};

// Reads one datagram and counts it (MAVI); true when it is to be taken in (with -m).
bool link_read(mavlink_state& m, const link_port& port, link_datagram& d);
