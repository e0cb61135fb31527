// The fence around the take-off point (pilot only): leaving the radius or rising above
// the ceiling starts the disconnection procedure; far beyond it, or without a usable
// fix, the vehicle lands.
#pragma once

#include "geo/geo_state.h"
#include "limits/limits.h"

// What the fence reads of the position source in a pass.
struct position_reading {
    int fix_level;            // above 1: a usable fix
    double takeoff_distance;  // metres from the take-off point to the current position
};

// Once per loop pass after the position source step and before the disconnection
// procedure's step.
limit_action fence_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                         const geo_state& geo, const vehicle_reading& vehicle, const position_reading& position);
