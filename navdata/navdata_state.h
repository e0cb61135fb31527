// What navdata tells the rest of the system: the vehicle's state word and the values
// decoded from the last accepted datagram, plus the forwarding of copies to the client.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>

#include "geo/vec2.h"

inline constexpr int navdata_max_bytes = 1504;  // the largest datagram taken

struct navdata_state {
    uint32_t vehicle_state;    // state word of the last accepted datagram
    uint32_t navdata_count;    // accepted since start or since navdata was declared lost
    uint32_t navdata_last_ms;  // now_ms of the last accepted datagram; 0 once declared lost
    // The loss check is armed by the start request and by every accepted datagram, and
    // disarmed when it fires, so a time stamp that happens to be 0 cannot hide a loss.
    bool loss_watch;
    // Declared lost and no datagram accepted since: the start request goes again once a
    // second, for a firmware whose navdata service restarted and forgot its subscriber.
    bool lost;
    uint32_t next_request_ms;

    bool airborne;          // bit 0 of the state word as taken over at its last change
    int16_t battery_level;  // last battery value logged (VBAT)
    int heading_degrees;    // last heading logged (HPSI), whole degrees
    // pilot:
    double vehicle_heading;   // radians, from every demo option
    double vehicle_altitude;  // metres, last value logged (ALTI)
    vec2 body_velocity;       // speed x, y in m/s while airborne, (0, 0) on the ground
    // tether:
    int32_t altitude_mm;      // last altitude logged (ALTI), millimetres
    int storage_ready;        // option 25: the recording storage has room

    // pilot: the last GPS option of the datagram being handled, left undecoded because
    // NMEA is the position source, for the rewrite of the client's copy: its offset from
    // the start of the datagram (0: none in this datagram) and its size.
    uint16_t gps_option_at;
    uint16_t gps_option_size;

    // One byte more than the largest datagram taken, so that a longer one shows as
    // too long instead of being cut to a size that might pass the checks.
    std::array<uint8_t, navdata_max_bytes + 1> receive_buffer;
};
