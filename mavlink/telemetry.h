// What the ground station is sent: heartbeat, system status and current mode at 1 Hz, the global
// position at 5 Hz, each new GPS sample (at most 5 Hz), the HUD values at 2 Hz, the home
// position when it is set or asked for, and the queued texts.
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"
#include "rc/rc_state.h"

// A ground station (re)appeared: everything is due at once.
void telemetry_restart(mavlink_state& m, uint32_t now_ms);
void send_due_telemetry(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc);
// Whether there is a home point to tell (the take-off point, else the H command's).
bool has_home_position(const vehicle_view& vehicle);
// Sends the home position to `to`; false when there is no home point yet.
bool send_home_position(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const sockaddr_in& to);
