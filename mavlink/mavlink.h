// The ground-station link of pilot (option -m): MAVLink 2 telemetry to the sender of the
// latest valid frame, and return and land commands from a ground station that signs its
// frames with the vehicle's key. Without -m the port only counts datagrams (MAVI).
#pragma once

#include <cstdint>

struct program_state;

inline constexpr char mavlink_key_path[] = "/data/mavlink.key";

// Before the first pass: with -m, loads the signing key.
void mavlink_start(program_state& s);
// The MAVLink socket is readable: one datagram, counted, and with -m taken in.
void mavlink_receive(program_state& s);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the telemetry that is due and the texts about what changed.
void mavlink_step(program_state& s);

// MAV_SEVERITY values of the texts.
enum class text_severity : uint8_t {
    emergency = 0, alert = 1, critical = 2, error = 3, warning = 4, notice = 5, info = 6,
};
// Queues a text for the ground station (dropped while none is connected). The hook for
// other subsystems' events, e.g. a limit that was reached.
void mavlink_limit_event(program_state& s, text_severity severity, const char* text);
