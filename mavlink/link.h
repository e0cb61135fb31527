// The link's datagrams: sending one message to a peer, taking one datagram in, and the
// ground station's presence.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <span>

#include "base/os.h"
#include "geo/point.h"
#include "geo/vec2.h"
#include "log/log_state.h"
#include "mavlink/messages.h"
#include "mavlink/mavlink_state.h"

// What the link's functions work with besides its own state: the MAVLink socket, the
// loop's clock (for stamps and signatures) and the log.
struct link_port {
    os_api& os;
    int fd;
    uint32_t now_ms;
    log_state& log;
};

// What the link tells the ground station of the vehicle, copied from the subsystems
// that own it by the loop's step: the link reads no other subsystem's state itself.
struct vehicle_view {
    // navdata
    uint32_t vehicle_state;  // the flight firmware's state word
    uint32_t navdata_count;  // 0 while no navdata flows
    bool airborne;
    int battery_level;       // percent
    double altitude;         // metres above the take-off point
    double heading;          // radians
    vec2 body_velocity;      // m/s, x forward, y right
    // GPS: the fix level, the current position and the source in use.
    int fix_level;
    position_sample_record sample;
    bool has_source;
    double gps_altitude;     // of the source in use
    double hdop;
    int satellites;
    // Navigation: the local frame, and the points a return flight would fly to.
    vec2 metres_per_degree;
    vec2 local_origin;
    point_record takeoff_point;
    point_record home_point;  // the H command's
    // The RC bridge link: 0 never heard, 1 up, -1 lost.
    int rc_link;
};

// Frames, signs (with a key) and sends one message; a send that would block is dropped.
void link_send(mavlink_state& m, const link_port& port, message_id id, std::span<const uint8_t> payload,
               const sockaddr_in& to);
// The ground station is whoever sent the latest valid frame; with a key, an unsigned
// sender cannot take over from a station that signs.
void gcs_heard(mavlink_state& m, const link_port& port, const sockaddr_in& from, bool trusted);
// Five seconds without a valid frame: the ground station is gone.
void gcs_presence_step(mavlink_state& m, const link_port& port);

inline constexpr size_t link_datagram_max = 1504;  // the rest of a longer datagram is lost

struct link_datagram {
    std::array<uint8_t, link_datagram_max> buffer;
    size_t length;
    sockaddr_in from;
};

// Reads one datagram and counts it (MAVI); true when it is to be taken in (with -m).
bool link_read(mavlink_state& m, const link_port& port, link_datagram& d);
