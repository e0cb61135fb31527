// The ground station's texts: a queue of them for the telemetry to send, and what changed
// since the last pass in the RC link, the failsafe, the limits and the emergency state.
#pragma once

#include <cstdint>

#include "limits/limits_state.h"
#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"
#include "rc/rc_state.h"

// MAV_SEVERITY values of the texts.
enum class text_severity : uint8_t {
    emergency = 0, alert = 1, critical = 2, error = 3, warning = 4, notice = 5, info = 6,
};
// Queues a text for the ground station (dropped while none is connected). The hook for
// other subsystems' events, e.g. a limit that was reached.
void mavlink_limit_event(mavlink_state& m, text_severity severity, const char* text);
// The texts about link, failsafe, return, landing and emergency changes.
void watch_events(mavlink_state& m, const vehicle_view& vehicle, const rc_state& rc, const limits_state& limits);
