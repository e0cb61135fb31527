// The line-tracking sequencer: lays a line from the vehicle to a new target, follows it
// with small corrections, steers straight at the target near the end, and holds over it.
// Its output is steer_command, flown by target steering in mode '3'.
#pragma once

#include <cstdint>

#include "autopilot/autopilot_state.h"
#include "autopilot/velocity_steering.h"

struct at_state;
struct bridge_state;
struct log_state;

enum class freshness { stale, fresh };

// What a step of the autopilot reads of the rest of the pass: the loop's clock, the
// vehicle's motion and flying bit from navdata, the firmware generation and the RC
// bridge's wish for quiet LEDs. The loop fills it; the autopilot writes none of it.
struct autopilot_inputs {
    uint32_t now_ms;
    vehicle_motion motion;
    int airborne;
    int fw2;        // a second-generation firmware, the only one that flies the line
    bool led_quiet;  // no LED signals from the sequencer
};

// One step; track estimation calls it after a new GPS sample (fresh) and on every pass
// while the last sample is more than 1499 ms old (stale). Logs "PSQS,%d" on a change of
// state and "PSTK,..." whenever steering is valid. The LED signals go out through at,
// the arrival as a status event through bridge.
void sequencer_step(autopilot_state& ap, at_state& at, bridge_state& bridge, log_state& log,
                    const autopilot_inputs& in, freshness f);

// The vehicle holds over the target (the return flight waits for this before descending).
inline bool sequencer_holding(const autopilot_state& ap) {
    return ap.sequencer_state == sequencer_phase::holding;
}
