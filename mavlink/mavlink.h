// The ground-station link of pilot (option -m): MAVLink 2 telemetry to the sender of the
// latest valid frame, and return and land commands from a ground station that signs its
// frames with the vehicle's key. Without -m the port only counts datagrams (MAVI).
// The loop's steps (programs/step_mavlink_pilot.cpp) give it what it reports of the
// vehicle and start the disconnection procedure that a command asks for.
#pragma once

#include <cstdint>

#include "limits/limits_state.h"
#include "mavlink/link.h"
#include "mavlink/mavlink_state.h"

inline constexpr char mavlink_key_path[] = "/data/mavlink.key";

// Before the first pass: with -m (link_option), loads the signing key.
void link_start(mavlink_state& m, bool link_option, os_api& os, log_state& log);
// Once per pass, after the piloting datagram went out: the ground station's presence,
// the telemetry that is due and the texts about what changed.
void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
               const limits_state& limits);

// MAV_SEVERITY values of the texts.
enum class text_severity : uint8_t {
    emergency = 0, alert = 1, critical = 2, error = 3, warning = 4, notice = 5, info = 6,
};
// Queues a text for the ground station (dropped while none is connected). The hook for
// other subsystems' events, e.g. a limit that was reached.
void mavlink_limit_event(mavlink_state& m, text_severity severity, const char* text);
