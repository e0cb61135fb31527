// The safety limits, both opt-in: a low-battery limit (-b PERCENT) and, in pilot, a
// fence around the take-off point (-f RADIUS, -a CEILING). A limit reached starts the
// disconnection procedure as the RC bridge's D command does, or lands at once.
#pragma once

#include <span>

#include "base/failsafe_request.h"
#include "bridge/bridge_state.h"
#include "limits/limits_state.h"
#include "log/log_state.h"
#include "rc/rc_state.h"

// Start-up, after BOOT: checks the option values, records the limits armed; 0 to go
// on, or -1 with "LIMT,BAD,..." logged and the reason in complaint, for start-up to
// refuse with.
int limits_start(limits_state& limits, log_state& log, const limit_words& words, std::span<char> complaint);

// What the limits read of the vehicle in a pass: the navdata's values and the loop's clock.
struct vehicle_reading {
    bool airborne;
    int battery_level;  // percent
    double altitude;    // metres above the take-off point
    uint32_t now_ms;
};

// Once per loop pass, before the failsafe's step. Returns what the limit asks of the
// failsafe, its records already written; the loop's step hands it on at once
// (programs/steps.cpp).
failsafe_request battery_limit_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                                     const vehicle_reading& vehicle);

// The last limit event, for the ground-station link: a reader that remembers count
// sees every new event once.
inline const last_limit_event& limits_last_event(const limits_state& limits) { return limits.last; }
