// The fence around the take-off point (pilot only): leaving the radius or rising above
// the ceiling starts the disconnection procedure; far beyond it, or without a usable
// fix, the vehicle lands.
#pragma once

#include "geo/geo_state.h"
#include "gps/gps_state.h"
#include "limits/limits.h"

// Once per loop pass after the position source step and before the failsafe's step;
// returns what it asks of the failsafe.
failsafe_request fence_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                             const gps_state& gps, const geo_state& geo, const vehicle_reading& vehicle);
