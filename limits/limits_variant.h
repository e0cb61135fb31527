// What the two programs' limits differ in: the fence around the take-off point is
// pilot's (limits/limits_pilot.cpp): leaving the radius or rising above the ceiling
// starts the failsafe; far beyond it, or without a usable fix, the vehicle lands.
// tether has no GPS and so no fence (limits/limits_tether.cpp).
#pragma once

#include <span>

#include "geo/geo_state.h"
#include "gps/gps_state.h"
#include "limits/limits.h"

// The fence's options: armed in pilot, refused in tether.
int fence_start(fence_state& fence, log_state& log, const limit_words& words, std::span<char> complaint);

// pilot: once per loop pass after the position source step and before the failsafe's step;
// returns what it asks of the failsafe.
failsafe_request fence_check(limits_state& limits, bridge_state& bridge, log_state& log, const rc_state& rc,
                             const gps_state& gps, const geo_state& geo, const vehicle_reading& vehicle);
